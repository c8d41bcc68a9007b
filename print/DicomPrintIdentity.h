// Our implementation identity on the DICOM print road. The toolkit's print client builds its
// association request with the toolkit's own identity and gives no hook for it, and the print
// objects it saves carry that identity too; these put ours in its place.
#pragma once

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmnet/dcmlayer.h>

#include <string>
#include <vector>

// A plain TCP transport for the print association: the association request leaves with our
// implementation class UID and version name; everything else passes unchanged.
class CIdentityTransportLayer : public DcmTransportLayer
{
public:
    DcmTransportConnection* createConnection(
        DcmNativeSocketType openSocket, OFBool useSecureLayer) override;
};

// Puts our identity into an A-ASSOCIATE-RQ PDU, its lengths made to fit. False, the bytes
// untouched, for anything else or a PDU whose lengths do not add up.
bool StampAssociateRequest(std::vector<unsigned char>& pdu);

// Writes every DICOM object of the folder again with our identity in its meta header (and, in
// a hardcopy image, as its software version). Returns the number of objects written.
int StampPrintObjects(const std::string& folder);
