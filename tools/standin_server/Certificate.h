// A self-signed certificate for the stand-in server's HTTPS, made at start in a private
// temporary folder.
#pragma once

#include <string>

struct StandinCertificate {
    std::string folder;
    std::string certificatePath;
    std::string keyPath;
};

// Throws std::runtime_error when the certificate cannot be made.
StandinCertificate MakeSelfSignedCertificate(const std::string& hostName);
