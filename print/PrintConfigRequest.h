// The DICOM printer configuration of the signed-on server ("/cases/dicomprintcfg.jsp"): its
// text goes into the configuration file object, which is handed to the standby window
// (0xA018).
#pragma once

#include "server/TextPageRequest.h"

#include <memory>

class CTempTextFile;

constexpr UINT kPrintConfigMessage = 0xA018;
constexpr LONG kPrintConfigPriority = 302;

class CPrintConfigRequest : public CTextPageRequest
{
public:
    explicit CPrintConfigRequest(std::shared_ptr<CTempTextFile> file);

protected:
    void Deliver(std::string text) override;

private:
    std::shared_ptr<CTempTextFile> m_file;
};
