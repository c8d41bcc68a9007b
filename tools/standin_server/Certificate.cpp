/*
 * Makes an RSA key and a certificate signed with that same key, and writes both as PEM files into
 * a fresh folder that mkdtemp opens to the current user alone. The certificate's fields are filled
 * in first and signed last, because the signature covers them. The folder is not removed here; its
 * path goes to the caller in the result.
 */
#include "tools/standin_server/Certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace
{

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, FileCloser> OpenPrivate(const std::string& path)
{
    // The mask leaves the new file to its owner alone from the moment it exists. It belongs to the
    // whole process, so it is put back right after the open. The "x" makes the open fail if the
    // name is already taken.
    const mode_t previous = umask(077);
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    umask(previous);
    return std::unique_ptr<std::FILE, FileCloser>(file);
}

} // namespace

StandinCertificate MakeSelfSignedCertificate(const std::string& hostName)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-standin-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no private folder for the certificate");
    StandinCertificate result { pattern, pattern + "/server.crt", pattern + "/server.key" };

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate)
        throw std::runtime_error("certificate could not be made");
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starting an hour back lets a client whose clock runs a little behind accept it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>(hostName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    const std::string altName = "IP:" + hostName;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION* extension
        = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altName.c_str())) {
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("certificate could not be signed");

    auto keyFile = OpenPrivate(result.keyPath);
    auto certificateFile = OpenPrivate(result.certificatePath);
    if (!keyFile || !certificateFile
        || !PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
        || !PEM_write_X509(certificateFile.get(), certificate.get()))
        throw std::runtime_error("certificate could not be written");
    return result;
}
