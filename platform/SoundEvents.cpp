/*
 * Starts a sound through a QSoundEffect that belongs to the application object and deletes itself
 * after playing.
 */
#include "platform/SoundEvents.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

#include <filesystem>

namespace SoundEvents
{

bool PlayAsync(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)
        || !QCoreApplication::instance())
        return false;
    // One effect per sound: it goes when it has played.
    auto* effect = new QSoundEffect(QCoreApplication::instance());
    // The signal also fires at the start, hence the isPlaying test. deleteLater waits until the
    // effect has finished emitting.
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    effect->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    effect->play();
    return true;
}

} // namespace SoundEvents
