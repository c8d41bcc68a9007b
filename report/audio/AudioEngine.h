// The dictation sound machinery under the audio controller: plays the sound from its position,
// records by inserting new audio at the position, cuts the rest, and reports position and
// length in milliseconds. Recording and cutting work on a temporary copy; the sound file is
// replaced by that copy only when the sound is closed.
#pragma once

#include "report/audio/WaveFile.h"
#include "report/audio/WavePlayer.h"
#include "report/audio/WaveRecorder.h"

#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

class CAudioEngine;

// Tells the engine when a playback has finished.
class CEngineWavePlayer : public CWavePlayer
{
public:
    explicit CEngineWavePlayer(CAudioEngine* engine)
        : m_pEngine(engine)
    {
    }

protected:
    void OnPlaybackFinished() override;

private:
    CAudioEngine* m_pEngine;
};

class CAudioEngine
{
public:
    static constexpr int kNoSound = -1;
    static constexpr int kIdle = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kRecording = 2;

    CAudioEngine();
    virtual ~CAudioEngine();
    CAudioEngine(const CAudioEngine&) = delete;
    CAudioEngine& operator=(const CAudioEngine&) = delete;

    // TRUE when a sound is loaded.
    BOOL Open(const std::string& fileName);
    void Close();
    // FALSE when the device did not start: the engine stays idle.
    BOOL Play(UINT timerMs);
    BOOL Record(UINT timerMs);
    BOOL Stop();
    BOOL DeleteRest();
    // origin: 0 absolute, 1 relative. Steps of +-2^31 ms reach the end or the start.
    BOOL Seek(std::int64_t ms, int origin);
    void GetPositionAndLength(DWORD& position, DWORD& length) const;
    BOOL IsRecording() const { return m_state == kRecording; }
    int GetState() const { return m_state; }
    const std::string& GetSoundFileName() const { return m_soundFileName; }
    const std::string& GetWorkingFileName() const { return m_workingFileName; }

    void OnPlaybackFinished();

protected:
    virtual void OnActivityEnded();
    virtual void CommitWorkingFile();
    virtual void OnPositionChanged(DWORD position, DWORD length);
    // A cut asked for while playing, once the playback has stopped.
    virtual void DeleteRestAfterPlayback() { DeleteRest(); }
    void NotifyPositionChanged();

private:
    void StartTimer(UINT timerMs);
    void KillTimer();
    // The spare file becomes the current one; the old one goes unless it is the sound file.
    void SwapFiles();
    // A new working file in the current format as the spare one.
    BOOL CreateSpare();
    void DropSpare();

    std::string m_soundFileName;
    std::string m_workingFileName;
    std::string m_spareFileName;
    CWaveFile m_files[2];
    CWaveFile* m_pCurrent = &m_files[0];
    CWaveFile* m_pSpare = &m_files[1];
    CFileWaveRecorder m_recorder;
    CEngineWavePlayer m_player { this };
    int m_state = kNoSound;
    QTimer m_timer;
    BOOL m_deleteRestPending = FALSE;
    BOOL m_seekPending = FALSE;
    std::int64_t m_seekValue = 0;
    int m_seekOrigin = 0;
    DWORD m_positionBase = 0;
    DWORD m_tail = 0;
};

// A new file name in the temporary folder; empty when none can be made.
std::string MakeTempSoundFileName();

// The compressed format for new dictations: GSM 6.10 (tag 49) mono at 11025 Hz in 65-byte
// blocks; null for any other tag.
std::unique_ptr<CWaveFormat> FindGsmFormat(WORD formatTag);
