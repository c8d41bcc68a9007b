// Short sounds played without waiting for them (the dictation microphone's click).
#pragma once

#include <string>

namespace SoundEvents
{

// Plays the wave file when it exists; returns at once. FALSE when there is nothing to play.
bool PlayAsync(const std::string& path);

} // namespace SoundEvents
