// Registers the decoders that the loader's conversion to an uncompressed transfer syntax
// relies on: the RLE decoder and the toolkit's JPEG decoders. The application calls
// RegisterDecoders at start-up and UnregisterDecoders at exit; tests call them too.
#pragma once

class CCodecRegistration
{
public:
    // Both are safe to call more than once; only the first call of each has an effect
    // until the other one is called.
    static bool RegisterDecoders();
    static void UnregisterDecoders();
    static bool IsRegistered();
};
