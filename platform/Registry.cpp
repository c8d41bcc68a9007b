/*
 * Keeps a tree of keys and typed values in memory and mirrors it to one text file per store. A
 * read takes the mutex, compares the file's stamp with the remembered one, parses the file again
 * if they differ, and then looks up the node. A change also takes a lock file, refreshes under it,
 * alters the tree and replaces the file by a rename. A batch holds the mutex and the lock file
 * across many changes and writes once at its end. Node pointers stay good only while the mutex is
 * held, since a refresh may replace the whole tree.
 */
#include "platform/Registry.h"

#include "platform/Folders.h"
#include "platform/HexDigits.h"
#include "platform/RegistryShared.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace registry_shared;

namespace
{

// The first line must equal this exactly; with any other first line the file counts as damaged and
// none of its records are read.
constexpr const char* kFileHeader = "QBREG 1";
// A settings file is small; anything far larger is not one of ours.
constexpr std::uint64_t kMaxFileSize = 256ull * 1024 * 1024;

// Folds only A to Z, whatever the locale; bytes from 0x80 up stay as they are. Map keys and value
// comparison both rest on this, so the two agree on which names are equal.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// File text: bytes that could break a line or a field are written as %XX.
std::string EscapeField(std::string_view s)
{
    // Example: "Last Study" becomes "Last%20Study". Space separates fields and newline ends
    // records, so neither may appear raw, and '%' is escaped so that reading back is unambiguous.
    // A backslash passes unchanged, which keeps key paths readable as paths.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c <= 0x20 || c == '%' || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses EscapeField. On false, out may hold the part decoded so far, so callers must not use
// it.
bool UnescapeField(std::string_view s, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out->push_back(s[i]);
            continue;
        }
        // Two digits must follow the '%': "%41" has size 3 and gives 'A', while "%4" has size 2
        // and fails here.
        if (i + 2 >= s.size())
            return false;
        int hi = HexDigitValue(s[i + 1]);
        int lo = HexDigitValue(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

bool DecodeHex(std::string_view s, std::vector<BYTE>* out)
{
    // Each byte takes two digits, so an odd length means a cut or altered field. An empty field is
    // valid and gives empty data.
    if (s.size() % 2 != 0)
        return false;
    out->clear();
    out->reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = HexDigitValue(s[i]);
        int lo = HexDigitValue(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

// Keeps empty fields, which the format needs: "K " splits into "K" and "", the root key, and a
// value with an empty name still yields four fields. The views point into the line and live only
// as long as its text.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    for (;;) {
        size_t sp = line.find(' ', pos);
        if (sp == std::string_view::npos) {
            fields.push_back(line.substr(pos));
            return fields;
        }
        fields.push_back(line.substr(pos, sp - pos));
        pos = sp + 1;
    }
}

bool ParseUnsigned(std::string_view s, std::uint64_t* out)
{
    // At most 19 digits: the largest such number, 9999999999999999999, still fits in 64 bits, so
    // the sum below cannot overflow.
    if (s.empty() || s.size() > 19)
        return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    // A write may take only part of the data, so go on from where it stopped; a call interrupted
    // by a signal is simply repeated.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "/a/b.reg" gives "/a", "/b.reg" gives "/" and a bare "b.reg" gives ".".
std::string ParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Holds the store file's lock file exclusively, so that writers of several processes
// take turns: each re-reads, changes and writes the file under it.
class FileLock
{
public:
    explicit FileLock(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // On first use the folder may not exist yet; create it and try once more.
        if (m_fd < 0 && errno == ENOENT && Folders::CreatePrivateFolders(ParentFolder(path)))
            m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            // Blocks until the other holder lets go; a signal only interrupts the wait, so it
            // starts again.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

// One key with its values and subkeys. A node owns its children, so erasing one from the map frees
// everything below it.
struct CRegistryStore::Node {
    std::string name;
    std::vector<Value> values; // first-written order
    std::map<std::string, std::unique_ptr<Node>> children; // by lower-case name

    Node* Child(std::string_view childName)
    {
        auto it = children.find(Lowered(childName));
        return it == children.end() ? nullptr : it->second.get();
    }
    // Scans in order, as values live in a vector to keep their written order. The pointer is good
    // only until a value is added to or erased from this node.
    Value* FindValue(std::string_view valueName)
    {
        for (Value& v : values) {
            if (EqualNoCase(v.name, valueName))
                return &v;
        }
        return nullptr;
    }
    // Deep copy that shares nothing with the original, so it can be used after the store's mutex
    // is released.
    std::unique_ptr<Node> Clone() const
    {
        auto copy = std::make_unique<Node>();
        copy->name = name;
        copy->values = values;
        for (const auto& [key, child] : children)
            copy->children.emplace(key, child->Clone());
        return copy;
    }
};

CRegistryStore::CRegistryStore(std::string filePath)
    : m_filePath(std::move(filePath))
{
}

CRegistryStore::~CRegistryStore() = default;

// Identifies the file's present state. A missing file gives the default stamp, so two looks at a
// missing file compare equal and cause no new reading.
CRegistryStore::FileStamp CRegistryStore::StatFile() const
{
    FileStamp stamp;
    struct stat st {
    };
    if (::stat(m_filePath.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.dev = static_cast<std::uint64_t>(st.st_dev);
    stamp.ino = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds joined in one number: 1 s and 5 ns give 1000000005.
    stamp.mtimeNs = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull
        + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return stamp;
}

// Fills root with each record that parses and returns true only if nothing was wrong. A false
// result can still leave a partly filled tree, which RefreshLocked keeps together with the damage
// flag.
bool CRegistryStore::ReadFile(Node& root, bool* damaged) const
{
    *damaged = false;
    int fd = ::open(m_filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true; // no file yet: an empty store
        // There, but not ours to read: it must not be overwritten unseen either.
        *damaged = true;
        return false;
    }
    struct stat st {
    };
    // Checked before the buffer is allocated, as the size decides how much memory is taken.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        *damaged = true;
        return false;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The file may have ended before the size fstat gave; drop the unread zero bytes so they are
    // not parsed as text.
    text.resize(got);

    std::string_view rest(text);
    // Hands out one line at a time without its newline. A last line lacking a newline still
    // counts, and a final newline yields no extra empty line.
    auto nextLine = [&rest](std::string_view* line) {
        if (rest.empty())
            return false;
        size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            *line = rest;
            rest = {};
        } else {
            *line = rest.substr(0, nl);
            rest.remove_prefix(nl + 1);
        }
        return true;
    };

    std::string_view line;
    // An empty file passes as an empty store, not as a damaged one.
    if (!nextLine(&line) || line != kFileHeader) {
        *damaged = !text.empty();
        return text.empty();
    }
    Node* current = &root;
    std::uint64_t records = 0;
    bool ended = false;
    std::string name;
    while (nextLine(&line)) {
        // The E record must be the last line; anything after it marks damage and is not read.
        if (ended) {
            *damaged = true;
            break;
        }
        std::vector<std::string_view> f = SplitFields(line);
        // A K record gives the full path from the root and makes that key current; the V records
        // that follow belong to it. Missing parents are created on the way.
        if (f[0] == "K" && f.size() == 2 && UnescapeField(f[1], &name)) {
            current = &root;
            for (std::string_view part : SplitPath(name)) {
                auto& slot = current->children[Lowered(part)];
                if (!slot) {
                    slot = std::make_unique<Node>();
                    slot->name = std::string(part);
                }
                current = slot.get();
            }
            ++records;
        } else if (f[0] == "V" && f.size() == 4) {
            std::uint64_t type = 0;
            Value v;
            if (!ParseUnsigned(f[1], &type) || type > 0xFFFFFFFFull || !UnescapeField(f[2], &v.name)
                || !DecodeHex(f[3], &v.data)) {
                *damaged = true;
                continue;
            }
            v.type = static_cast<DWORD>(type);
            // If a value name comes twice, compared without case, the later record wins but keeps
            // the earlier one's place. Both count as records, as the count is of lines.
            if (Value* existing = current->FindValue(v.name))
                *existing = std::move(v);
            else
                current->values.push_back(std::move(v));
            ++records;
        } else if (f[0] == "E" && f.size() == 2) {
            std::uint64_t count = 0;
            // The count reveals whole lines lost from the middle, which would otherwise parse
            // without complaint.
            if (!ParseUnsigned(f[1], &count) || count != records)
                *damaged = true;
            ended = true;
        } else {
            *damaged = true;
        }
    }
    // Without an E record the text was cut short, even if each line read so far was sound.
    if (!ended)
        *damaged = true;
    return !*damaged;
}

// Writes the form ReadFile parses. A store with key Software holding a REG_DWORD named Size of 10
// gives "QBREG 1", "K ", "K Software", "V 4 Size 0a000000" and "E 3": the root's own K line
// counts, the header and the E line do not.
std::string CRegistryStore::Serialize() const
{
    static const char* hex = "0123456789abcdef";
    std::string out = std::string(kFileHeader) + "\n";
    std::uint64_t records = 0;
    std::function<void(const Node&, const std::string&)> walk
        = [&](const Node& node, const std::string& path) {
              out += "K ";
              out += EscapeField(path);
              out += '\n';
              ++records;
              // Values go out in vector order, so their first-written order survives a reload.
              for (const Value& v : node.values) {
                  out += "V ";
                  out += std::to_string(v.type);
                  out += ' ';
                  out += EscapeField(v.name);
                  out += ' ';
                  for (BYTE b : v.data) {
                      out += hex[b >> 4];
                      out += hex[b & 15];
                  }
                  out += '\n';
                  ++records;
              }
              for (const auto& [key, child] : node.children)
                  walk(*child, path.empty() ? child->name : path + "\\" + child->name);
          };
    if (m_root)
        walk(*m_root, std::string());
    out += "E " + std::to_string(records) + "\n";
    return out;
}

void CRegistryStore::RefreshLocked()
{
    // Taken before the reading: if the file is replaced in between, the remembered stamp is the
    // older one and the next call reads again. Taken afterwards, it could mark old content as
    // current.
    FileStamp stamp = StatFile();
    if (m_root && stamp == m_stamp)
        return;
    auto root = std::make_unique<Node>();
    bool damaged = false;
    ReadFile(*root, &damaged);
    m_root = std::move(root);
    m_stamp = stamp;
    m_damaged = damaged;
}

// Writes the whole tree and replaces the file. Callers hold the mutex; on false they drop the
// tree, which no longer matches the file.
bool CRegistryStore::SaveLocked()
{
    std::string folder = ParentFolder(m_filePath);
    Folders::CreatePrivateFolders(folder);
    // A damaged file is kept aside once before it is replaced, so nothing is lost unseen.
    if (m_damaged) {
        std::string aside = m_filePath + ".damaged";
        ::rename(m_filePath.c_str(), aside.c_str());
        m_damaged = false;
    }
    std::string text = Serialize();
    // In the same folder as the target, because a rename cannot cross file systems; the process id
    // keeps two processes from sharing a temp file.
    std::string tmp = m_filePath + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The new text is on the disk before the rename makes it the file, so a crash leaves the old
    // file or the new one, never an empty one. Only this file's pages are written: a full sync
    // commits the file system's journal, which waits for every other file's pending writes (the
    // cache's, just after a study downloaded: a tenth of a second and more on the interface
    // thread). The rename itself reaches the disk with the journal's next commit.
    bool ok = WriteAll(fd, text.data(), text.size())
        && ::sync_file_range(fd, 0, 0,
               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            == 0;
    // The close stands first so that it runs even when the write failed; its own error counts as a
    // failed save too.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), m_filePath.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Remember our own write, or the next call would parse the file just written.
    m_stamp = StatFile();
    return true;
}

// Walks from the root and returns null at the first missing part; an empty path gives the root.
// Needs m_root set, so call it after RefreshLocked.
CRegistryStore::Node* CRegistryStore::FindLocked(std::string_view path)
{
    Node* node = m_root.get();
    for (std::string_view part : SplitPath(path)) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

// Needs no file lock, since writers replace the file by rename and an open sees one whole version.
// The callback runs under the mutex and must copy out what it needs, not keep the node.
template <typename Fn> LONG CRegistryStore::Read(std::string_view path, Fn&& look)
{
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    Node* node = FindLocked(path);
    return node ? look(*node) : ERROR_FILE_NOT_FOUND;
}

template <typename Fn> LONG CRegistryStore::Mutate(Fn&& change)
{
    std::lock_guard lock(m_mutex);
    // A batch already holds the lock file through another descriptor. Taking flock again on a new
    // one would wait for ourselves forever.
    if (m_batchDepth > 0) {
        // Only the batch's thread gets here while it holds m_mutex; the file is written at
        // the batch's end.
        bool changed = false;
        LONG result = change(changed);
        if (result == ERROR_SUCCESS && changed)
            m_batchDirty = true;
        return result;
    }
    // The lock sits on a separate file because each save renames a new file over the store; a lock
    // on the store itself would stay with the replaced one.
    FileLock fileLock(m_filePath + ".lock");
    // Must follow the lock: a tree read earlier could lack another process's latest change, and
    // saving it would undo that change.
    RefreshLocked();
    bool changed = false;
    LONG result = change(changed);
    if (result == ERROR_SUCCESS && changed && !SaveLocked()) {
        // Forget the change: the next call reads the file as it stands.
        m_stamp = FileStamp();
        m_root.reset();
        return ERROR_WRITE_FAULT;
    }
    return result;
}

// Returns with m_mutex still locked, so each call needs its EndBatch on the same thread. The mutex
// is recursive, which lets that thread go on calling the store.
void CRegistryStore::BeginBatch()
{
    m_mutex.lock();
    // Only the outermost batch takes the file lock and refreshes; inner ones just count. A refresh
    // in the middle could otherwise meet changes not yet written.
    if (m_batchDepth++ > 0)
        return;
    std::string lockPath = m_filePath + ".lock";
    Folders::CreatePrivateFolders(ParentFolder(m_filePath));
    m_batchLockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_batchLockFd >= 0) {
        while (::flock(m_batchLockFd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    RefreshLocked();
    m_batchDirty = false;
}

void CRegistryStore::EndBatch()
{
    if (--m_batchDepth == 0) {
        // Inner ends skip this, so the file is written once, and only if some change reported
        // itself.
        if (m_batchDirty && !SaveLocked()) {
            m_stamp = FileStamp();
            m_root.reset();
        }
        m_batchDirty = false;
        // Released only after the save, so the next writer starts from the batch's result.
        if (m_batchLockFd >= 0) {
            ::flock(m_batchLockFd, LOCK_UN);
            ::close(m_batchLockFd);
            m_batchLockFd = -1;
        }
    }
    m_mutex.unlock();
}

CRegistryBatch::CRegistryBatch()
{
    // Always the machine root before the user root, so that two batches cannot deadlock.
    for (HKEY root : { HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER }) {
        if (auto store = CRegistryStore::ForRoot(root)) {
            store->BeginBatch();
            // The shared pointer keeps the store alive until the destructor ends the batch on this
            // same object, even if the root stores are forgotten meanwhile.
            m_stores.push_back(std::move(store));
        }
    }
}

CRegistryBatch::~CRegistryBatch()
{
    // Releases in the reverse of the order taken.
    for (auto it = m_stores.rbegin(); it != m_stores.rend(); ++it)
        (*it)->EndBatch();
}

bool CRegistryStore::KeyExists(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    return FindLocked(path) != nullptr;
}

LONG CRegistryStore::CreateKey(std::string_view path, bool* created)
{
    if (created)
        *created = false;
    return Mutate([&](bool& changed) {
        Node* node = m_root.get();
        for (std::string_view part : SplitPath(path)) {
            auto& slot = node->children[Lowered(part)];
            if (!slot) {
                slot = std::make_unique<Node>();
                slot->name = std::string(part);
                changed = true;
                // Below a new key each further part is new as well, so at the end the flag speaks
                // for the last part. With A present and B missing, "A\B" gives false at A and true
                // at B.
                if (created)
                    *created = true;
            } else if (created) {
                *created = false;
            }
            node = slot.get();
        }
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::DeleteKey(std::string_view path)
{
    return Mutate([&](bool& changed) {
        std::vector<std::string_view> parts = SplitPath(path);
        if (parts.empty())
            return ERROR_ACCESS_DENIED; // a root cannot go
        Node* parent = m_root.get();
        // Stops one part short, at the parent, because the erase is done in the parent's map. A
        // missing part leaves parent null and ends the loop.
        for (size_t i = 0; i + 1 < parts.size() && parent; ++i)
            parent = parent->Child(parts[i]);
        Node* node = parent ? parent->Child(parts.back()) : nullptr;
        if (!node)
            return ERROR_FILE_NOT_FOUND;
        // Only subkeys block the deletion; the key's own values go with it.
        if (!node->children.empty())
            return ERROR_ACCESS_DENIED;
        parent->children.erase(Lowered(parts.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::DeleteTree(std::string_view path)
{
    return Mutate([&](bool& changed) {
        std::vector<std::string_view> parts = SplitPath(path);
        if (parts.empty()) {
            // Emptying a root that is already empty is no change and causes no write.
            changed = !m_root->children.empty() || !m_root->values.empty();
            // A fresh node, not null, as later steps in a batch use m_root without a check.
            m_root = std::make_unique<Node>();
            return ERROR_SUCCESS;
        }
        Node* parent = m_root.get();
        for (size_t i = 0; i + 1 < parts.size() && parent; ++i)
            parent = parent->Child(parts[i]);
        if (!parent || !parent->Child(parts.back()))
            return ERROR_FILE_NOT_FOUND;
        parent->children.erase(Lowered(parts.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

// The source's mutex is released before the target's is taken, so two copies in opposite
// directions cannot block each other. A missing source returns before the target is touched.
LONG CRegistryStore::CopyTree(
    CRegistryStore& from, std::string_view fromPath, CRegistryStore& to, std::string_view toPath)
{
    // Detach a copy of the source first: the target may lie inside it.
    std::unique_ptr<Node> copy;
    {
        std::lock_guard lock(from.m_mutex);
        from.RefreshLocked();
        Node* source = from.FindLocked(fromPath);
        if (!source)
            return ERROR_FILE_NOT_FOUND;
        copy = source->Clone();
    }
    return to.Mutate([&](bool& changed) {
        Node* node = to.m_root.get();
        for (std::string_view part : SplitPath(toPath)) {
            auto& slot = node->children[Lowered(part)];
            if (!slot) {
                slot = std::make_unique<Node>();
                slot->name = std::string(part);
            }
            node = slot.get();
        }
        // Merges and does not replace: values of the same name are overwritten, while other values
        // and subkeys of the target stay. A subkey already there keeps the case of its own name.
        std::function<void(Node&, const Node&)> merge = [&](Node& target, const Node& src) {
            for (const Value& v : src.values) {
                if (Value* existing = target.FindValue(v.name))
                    *existing = v;
                else
                    target.values.push_back(v);
            }
            for (const auto& [key, child] : src.children) {
                auto& slot = target.children[key];
                if (!slot) {
                    slot = std::make_unique<Node>();
                    slot->name = child->name;
                }
                merge(*slot, *child);
            }
        };
        merge(*node, *copy);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::QueryValue(std::string_view path, std::string_view name, Value* out)
{
    return Read(path, [&](Node& node) {
        Value* v = node.FindValue(name);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        // A null out turns the call into a test of whether the value exists.
        if (out)
            *out = *v;
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::SetValue(
    std::string_view path, std::string_view name, DWORD type, const BYTE* data, size_t size)
{
    // Null data with size 0 is allowed and stores an empty value.
    if (size > 0 && !data)
        return ERROR_INVALID_PARAMETER;
    return Mutate([&](bool& changed) {
        // The key must exist already; unlike CreateKey, this creates no part of the path.
        Node* node = FindLocked(path);
        if (!node)
            return ERROR_FILE_NOT_FOUND;
        std::vector<BYTE> bytes(data, data + size);
        if (Value* v = node->FindValue(name)) {
            // Same type and bytes: success without marking a change, so saving unchanged settings
            // does not rewrite the file.
            if (v->type == type && v->data == bytes)
                return ERROR_SUCCESS;
            v->type = type;
            v->data = std::move(bytes);
        } else {
            node->values.push_back(Value { std::string(name), type, std::move(bytes) });
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::DeleteValue(std::string_view path, std::string_view name)
{
    return Mutate([&](bool& changed) {
        Node* node = FindLocked(path);
        if (!node)
            return ERROR_FILE_NOT_FOUND;
        auto it = std::find_if(node->values.begin(), node->values.end(),
            [&](const Value& v) { return EqualNoCase(v.name, name); });
        if (it == node->values.end())
            return ERROR_FILE_NOT_FOUND;
        node->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::SubKeyNames(std::string_view path, std::vector<std::string>* names)
{
    // Cleared before the lookup, so a missing key leaves an empty list, not the caller's old
    // names.
    names->clear();
    return Read(path, [&](Node& node) {
        for (const auto& [key, child] : node.children)
            names->push_back(child->name);
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::ValueNames(std::string_view path, std::vector<std::string>* names)
{
    names->clear();
    return Read(path, [&](Node& node) {
        for (const Value& v : node.values)
            names->push_back(v.name);
        return ERROR_SUCCESS;
    });
}

// The index counts in the order of the lower-case names as they stand at this call. Deleting the
// key at index 2 moves the next one to 2, so a loop that deletes must not advance.
LONG CRegistryStore::SubKeyAt(std::string_view path, DWORD index, std::string* name)
{
    return Read(path, [&](Node& node) {
        if (index >= node.children.size())
            return ERROR_NO_MORE_ITEMS;
        auto it = node.children.begin();
        std::advance(it, index);
        *name = it->second->name;
        return ERROR_SUCCESS;
    });
}

LONG CRegistryStore::ValueAt(std::string_view path, DWORD index, Value* out)
{
    return Read(path, [&](Node& node) {
        if (index >= node.values.size())
            return ERROR_NO_MORE_ITEMS;
        *out = node.values[index];
        return ERROR_SUCCESS;
    });
}

// Refreshes first, so the answer is for the file as it is now. After a successful save it is
// false, as the file has been replaced by a sound one.
bool CRegistryStore::LastReadDamaged()
{
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    return m_damaged;
}
