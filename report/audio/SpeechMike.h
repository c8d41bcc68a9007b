// The SpeechMike device object: the least of it until dictation is built. It stands for the
// open device while it exists.
#pragma once

class CSpeechMike
{
public:
    int Close() { return 0; }
    void ResetState() { }
};
