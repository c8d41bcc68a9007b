// The answer of the streamed study page: the objects of a study as records (lead byte 'F',
// name length, name, data length, data; lengths 4-byte little-endian), either plain or, when
// the client asks for compression, as one "LZS" section that holds the same records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// "LZS", the 16-bit window size, then packets: a negative 16-bit count of literal bytes, or a
// positive count followed by a 16-bit distance back into the window.
std::string EncodeLzs(const std::string& data, unsigned windowSize = 32768);

// names and DICOM file bytes, in the order they are to arrive.
std::string BuildStudyStream(
    const std::vector<std::pair<std::string, std::string>>& objects, bool compressed);

// The plain records laid out over the objects' bytes, which stay in their files until sent:
// the answer goes out piece by piece, so its first bytes do not wait for the whole study to be
// read, and the server holds no more than a piece of it at a time.
class StudyStreamLayout
{
public:
    StudyStreamLayout();
    ~StudyStreamLayout();
    StudyStreamLayout(const StudyStreamLayout&) = delete;
    StudyStreamLayout& operator=(const StudyStreamLayout&) = delete;

    // An object whose bytes are at hand.
    void AddObject(const std::string& name, std::shared_ptr<const std::string> bytes);
    // An object read from its file as it is sent; false (and nothing added) when the file
    // cannot be opened or is empty, as an object that cannot be read is left out.
    bool AddFile(const std::string& name, const std::string& path);

    uint64_t Size() const { return m_size; }
    // Sends the bytes offset..offset+length of the records through `send`; false when a file
    // gives fewer bytes than it held when added, or `send` fails.
    bool Send(uint64_t offset, uint64_t length,
        const std::function<bool(const char*, size_t)>& send) const;

private:
    struct Piece;
    void AddHead(const std::string& name, uint64_t size);
    void Append(Piece piece); // placed after the pieces before it
    std::vector<Piece> m_pieces;
    uint64_t m_size = 0;
};
