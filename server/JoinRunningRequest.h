// Before a request registers for its address, a request of the same address already in
// flight gets the first word: a background request leaves the address to it, a foreground
// one is handed to it (CHttpRequest::Merge), which serves its image from then on.
#pragma once

class CHttpRequest;
class CPumpList;

// True when the request must go no further: it left the address to the running request or
// was merged into it. A list of none, or no other request, is false.
bool JoinRunningRequest(CPumpList* pumps, CHttpRequest* request);
