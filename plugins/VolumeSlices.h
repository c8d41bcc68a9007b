// Filling volume slices: samples brought to the volume's one 16-bit scale.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes each 16-bit sample plus offset (16-bit arithmetic) and returns the highest value written
// (0 for none).
uint16_t CopySamplesWithOffset(
    const uint16_t* source, uint16_t* destination, size_t count, uint16_t offset);
// The same for 8-bit samples.
uint16_t CopyBytesWithOffset(
    const uint8_t* source, uint16_t* destination, size_t count, uint16_t offset);
