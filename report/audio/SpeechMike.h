// The SpeechMike device object.
// Least interface until dictation is built: it stands for the open device while it exists.
#pragma once

class CSpeechMike
{
public:
    int Close() { return 0; }
    void ResetState() { }
};
