// The window/level presets of the modalities. Until the presets are kept in the user's profile,
// each slot holds the built-in presets of its modality.
#include "app/LightSetting.h"
#include "app/QBApp.h"

namespace
{

constexpr int kPresetSlots = 37;

struct BuiltInPreset {
    const char* name;
    LONG window;
    LONG level;
};

const BuiltInPreset kComputedTomography[] = {
    { "Base", 250, 45 },
    { "Bone", 4000, 500 },
    { "Crane", 100, 30 },
    { "Lung", 2000, -500 },
    { "Mediastinum", 440, 45 },
    { "Pelvis", 300, 45 },
};

} // namespace

int CQBApp::GetLightPresetListHead(int slot)
{
    if (m_lightPresets.empty()) {
        m_lightPresets.resize(kPresetSlots);
        auto& ct = m_lightPresets[size_t(ModalityIndex("CT"))];
        for (const BuiltInPreset& preset : kComputedTomography)
            ct.emplace_back(preset.name, preset.window, preset.level, FALSE);
    }
    // Slot 0, the default row, has no presets.
    if (slot <= 0 || slot >= kPresetSlots || m_lightPresets[size_t(slot)].empty())
        return 0;
    return 1;
}

const CLightSetting* CQBApp::GetNextLightPresetAt(int slot, int& position)
{
    if (position <= 0 || GetLightPresetListHead(slot) == 0)
        return nullptr;
    const auto& list = m_lightPresets[size_t(slot)];
    if (size_t(position) > list.size()) {
        position = 0;
        return nullptr;
    }
    const CLightSetting* preset = &list[size_t(position) - 1];
    position = size_t(position) < list.size() ? position + 1 : 0;
    return preset;
}
