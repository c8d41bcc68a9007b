#include "data/CodecRegistration.h"

#include "data/RleDecoder.h"

#include "dcmtk/dcmjpeg/djdecode.h"

#include <memory>
#include <mutex>

namespace
{

std::mutex g_codecMutex;
std::unique_ptr<CRleDecoder> g_rleDecoder;
std::unique_ptr<CRleDecoderParameter> g_rleParameter;

} // namespace

bool CCodecRegistration::RegisterDecoders()
{
    std::lock_guard<std::mutex> lock(g_codecMutex);
    if (g_rleDecoder)
        return true;
    auto decoder = std::make_unique<CRleDecoder>();
    auto parameter = std::make_unique<CRleDecoderParameter>();
    // The result of the registration is not needed: without the RLE decoder the conversion
    // of RLE data simply fails and the loader reports it.
    if (DcmCodecList::registerCodec(decoder.get(), nullptr, parameter.get()).good()) {
        g_rleDecoder = std::move(decoder);
        g_rleParameter = std::move(parameter);
    }
    DJDecoderRegistration::registerCodecs();
    return g_rleDecoder != nullptr;
}

void CCodecRegistration::UnregisterDecoders()
{
    std::lock_guard<std::mutex> lock(g_codecMutex);
    if (g_rleDecoder) {
        DcmCodecList::deregisterCodec(g_rleDecoder.get());
        g_rleDecoder.reset();
        g_rleParameter.reset();
    }
    DJDecoderRegistration::cleanup();
}

bool CCodecRegistration::IsRegistered()
{
    std::lock_guard<std::mutex> lock(g_codecMutex);
    return g_rleDecoder != nullptr;
}
