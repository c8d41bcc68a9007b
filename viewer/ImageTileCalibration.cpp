// The scale a tile's calibration rulers imply, the wizard that turns it into an image's
// calibration, and the images that take the new calibration.
#include "viewer/ImageTile.h"

#include "annotations/CalibrationWizard.h"
#include "annotations/RulerAnnotation.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "viewer/ImagePanel.h"
#include "viewer/ViewerHost.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// Works out millimetres per pixel from the calibration rulers on a tile and lets a wizard turn the
// result into the image's calibration. EditCalibration gathers the stored and DICOM values, has
// GetRulerCalibrationInfo make a least-squares fit, and shows both in the wizard. On Finish the
// factors go to the images that ImagesInScope collects, and the tiles of those images are told.
// The panel's calibration choices carry scope and override from one run to the next. This constant
// is the floor that the sums and squared factors of the fit must exceed to be used.
constexpr double kTiny = 1.0 / 8388608.0; // 2^-23

struct RulerSample {
    double dx, dy, length;
    int number;
};

// Text beyond 255 characters is cut, and snprintf still terminates it. The format is not a literal
// here, so each argument must match its specifier exactly; that is why ErrorReport casts its long
// to int for %d.
std::string Printf(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The ruler that a factor pair fits worst: its pixel error and relative error in per cent.
std::string ErrorReport(const std::vector<RulerSample>& rulers, double sx, double sy,
    const char* worst, const char* exact)
{
    // Starting below zero lets the first ruler in even when its error is 0. On equal pixel errors
    // the later ruler wins, because the test is >=.
    long largest = -1;
    double percent = 0;
    int number = 0;
    for (const RulerSample& r : rulers) {
        const double predicted = std::hypot(std::abs(r.dx) * sx, std::abs(r.dy) * sy);
        const double relative = (r.length - predicted) / r.length;
        // The relative error is turned back into pixels along the ruler: a 200-pixel ruler of 50
        // mm predicted as 49 mm is off by 0.02, which gives 4 pixels and 2.00 %.
        const long pixels = std::lround(std::abs(relative) * std::hypot(r.dx, r.dy));
        if (pixels >= largest) {
            largest = pixels;
            // The size of the error, whichever way the ruler is off.
            percent = 100.0 * std::abs(relative);
            number = r.number;
        }
    }
    // Errors that round to 0 pixels count as exact: 0.4 % of a 100-pixel ruler is 0.4 pixel.
    if (largest <= 0)
        return exact;
    return Printf(worst, int(largest), percent, number);
}

} // namespace

int CImageTile::GetRulerCalibrationInfo(
    double& x, double& y, double& isotropic, std::string& text) const
{
    std::vector<RulerSample> rulers;
    for (int i = 0; i < m_annotations.GetCount(); ++i) {
        auto* ruler = dynamic_cast<CCalibrationAnnotation*>(m_annotations.GetAt(i));
        // A ruler whose length was never entered takes no part.
        if (!ruler || !ruler->m_valueSet || !(ruler->m_value > 0))
            continue;
        rulers.push_back(RulerSample { double(ruler->m_endPoint.x - ruler->m_anchor.x),
            double(ruler->m_endPoint.y - ruler->m_anchor.y), ruler->m_value, ruler->m_id });
    }
    const int n = int(rulers.size());
    text = "\nThis view doesn't have calibration rulers";
    double sxx = 0, syy = 0, a = 0, b = 0, c = 0;
    for (const RulerSample& r : rulers) {
        const double dx2 = r.dx * r.dx, dy2 = r.dy * r.dy, l2 = r.length * r.length;
        sxx += dx2;
        syy += dy2;
        // The unknowns are the squared factors u and v, which makes the problem linear: u*dx2 +
        // v*dy2 should equal l2. Each ruler's miss is divided by its length before squaring, so
        // these sums are the coefficients of a*u + c*v = sxx and c*u + b*v = syy.
        a += dx2 * dx2 / l2;
        b += dy2 * dy2 / l2;
        c += dx2 * dy2 / l2;
    }
    double k = 0;
    // One factor for both axes is the same fit with u = v. A single ruler with dx 30, dy 40 and 25
    // mm gives a 1296, b 4096, c 2304, so s is 10000, k is 2500 / 10000 = 0.25 and the factor is
    // 0.5 mm per pixel.
    if (const double s = a + b + 2 * c; s > kTiny) {
        k = (sxx + syy) / s;
        if (k > kTiny)
            text = n == 1 ? "\nThis view has one calibration ruler"
                          : "\nThis view has no independent calibration rulers";
        else
            k = 0;
    }
    double xv = k, yv = k;
    if (n > 1) {
        // The determinant vanishes when all rulers have the same ratio of dx2 to dy2, as parallel
        // or mirrored ones do; then both axes keep k. With 100 pixels across for 50 mm and 100
        // down for 25 mm, ax is 0.25 and ay 0.0625, giving 0.5 and 0.25.
        if (const double d = a * b - c * c; d > kTiny) {
            const double ax = (b * sxx - c * syy) / d;
            const double ay = (a * syy - c * sxx) / d;
            if (ax > kTiny && ay > kTiny) {
                text = "\nThis view has more calibration rulers";
                xv = ax;
                yv = ay;
            } else if (ax < 0 || ay < 0) {
                // A negative square has no real factor, so both axes stay at the common k and just
                // the message changes.
                text = "\nThis view has inconsistent calibration rulers";
            }
        }
    }
    x = xv > 0 ? std::sqrt(xv) : 0;
    y = yv > 0 ? std::sqrt(yv) : 0;
    isotropic = k > 0 ? std::sqrt(k) : 0;
    if (isotropic > 0)
        text += ErrorReport(rulers, isotropic, isotropic,
            "\nMax error with 1:1 aspect ratio: %d pixel (%.2f %% on ruler #%d)",
            "\nExact value for 1:1 aspect ratio");
    if (x > 0 && y > 0 && !(x == isotropic && y == isotropic))
        text += ErrorReport(rulers, x, y,
            "\nMax error with 1:n aspect ratio: %d pixel (%.2f %% on ruler #%d)",
            "\nExact values for 1:n aspect ratio");
    return n;
}

CRulerCalibrationInfo CImageTile::GetRulerCalibrationInfo() const
{
    CRulerCalibrationInfo info;
    std::string text;
    GetRulerCalibrationInfo(info.mmPerPixelX, info.mmPerPixelY, info.mmPerPixel, text);
    return info;
}

namespace
{

// The images that a calibration of the wizard's image reaches in a scope.
std::vector<CDcvImage*> ImagesInScope(CDcvImage* image, CImagePanel* panel, int scope)
{
    // The wizard's own image comes first, and images reached twice, such as one shown in two
    // tiles, are listed once. Scope 0 and unknown scopes leave that image alone in the list.
    std::vector<CDcvImage*> images;
    auto add = [&](CDcvImage* other) {
        if (other && std::find(images.begin(), images.end(), other) == images.end())
            images.push_back(other);
    };
    add(image);
    switch (scope) {
    case 1:
        if (CDcvGroup* group = image->GetGroup())
            for (CDcvImage* other : group->GetImages())
                add(other);
        break;
    case 2:
        if (CDcvStudy* study = image->GetStudy())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* other : group->GetImages())
                    add(other);
        break;
    case 3:
        if (panel)
            for (CImageTile* tile : panel->GetTiles())
                add(tile->GetImage());
        break;
    default:
        break;
    }
    return images;
}

} // namespace

int CImageTile::EditCalibration(CCalibrationChoices* holder)
{
    if (!m_pImage)
        return 0;
    CDcvImage* image = m_pImage;
    const double dicomX = image->GetFilePixelSpacingX();
    const double dicomY = image->GetFilePixelSpacingY();
    const double single = image->GetCalibrationSingle();
    const bool manual = single != 0;
    // A heading and the details, each followed by what the rulers give.
    std::string heading, details;
    if (manual) {
        heading = "This image has manual calibration data";
        details = single == image->GetCalibrationX() && single == image->GetCalibrationY()
            ? Printf("Manual calibration data:\nX = Y = %g mm/pixel", single)
            : Printf("Manual calibration data:\nX = %g Y= %g  mm/pixel", image->GetCalibrationX(),
                image->GetCalibrationY());
    } else if (dicomX == 0 || dicomY == 0) {
        heading = "This image currently has no calibration data.";
    } else {
        heading = "This image has DICOM calibration data";
        details = Printf("Dicom calibration data:\nX = %g Y= %g  mm/pixel", dicomX, dicomY);
    }
    double fitX = 0, fitY = 0, fitIso = 0;
    std::string fitText;
    const int n = GetRulerCalibrationInfo(fitX, fitY, fitIso, fitText);
    if (n == 0) {
        heading += "\nThis view has no calibration ruler.";
        // Without rulers the wizard starts from the image's present calibration instead of the
        // zeros of the fit.
        fitX = image->GetCalibrationX();
        fitY = image->GetCalibrationY();
        fitIso = single;
    } else if (n == 1) {
        heading += "\nThis view has one calibration ruler.";
    } else {
        heading += Printf("\nThis view has %d calibration rulers.", n);
    }
    details += fitText;

    CCalibrationChoices own;
    // A reference, so the assignments below write straight into the caller's holder or the panel's
    // choices. The local object serves a tile without a panel and is gone on return.
    CCalibrationChoices& choices = holder ? *holder
        : m_pPanel                        ? m_pPanel->m_calibrationChoices
                                          : own;
    if (!holder) {
        // A negative value means not chosen yet. The default scope is the group when it has at
        // least two images, otherwise the image alone. A caller's holder gets no defaults; its
        // negative values are passed to the wizard as 0.
        if (choices.scope < 0) {
            const CDcvGroup* group = image->GetGroup();
            choices.scope = group && group->GetImageCount() >= 2 ? 1 : 0;
        }
        if (choices.override < 0)
            choices.override = manual ? 1 : 0;
    }

    QWidget* frame = GetViewFrame();
    CCalibrationWizard wizard(frame);
    // The fit gives one factor for both axes unless separate ones fitted better.
    const int oneToOne = fitX == fitY ? 1 : 0;
    wizard.SetImage(dicomX, dicomY, fitX, fitY, fitIso, oneToOne, std::max(choices.override, 0),
        std::max(choices.scope, 0), heading + "\n" + details);
    const int result = ViewerFrames().DoModalDialog(&wizard, frame);
    // Any other result leaves the choices and calibrations as they were before the dialog; the
    // three named ones store the choices first. Adding rulers does nothing more here, so the
    // caller acts on the returned code.
    if (result != CCalibrationWizard::kFinish && result != CCalibrationWizard::kAddRulers
        && result != CCalibrationWizard::kClear)
        return result;
    choices.scope = wizard.m_scope;
    choices.override = wizard.m_override;
    if (result == CCalibrationWizard::kFinish) {
        const double x = wizard.m_manualX, y = wizard.m_manualY;
        const double common = wizard.m_oneToOne ? x : wizard.m_fittedIso;
        for (CDcvImage* target : ImagesInScope(image, m_pPanel, wizard.m_scope)) {
            // The wizard's own image is forced in every case; the other images are forced just
            // when override was chosen.
            const BOOL force = target == image || wizard.m_override ? TRUE : FALSE;
            target->SetCalibration(x, y, common, wizard.m_oneToOne, wizard.m_choice, force);
            for (CImageTile* tile : target->GetTiles())
                tile->OnMeasurementsChanged();
        }
        if (m_pPanel)
            m_pPanel->RefreshTiles();
        ViewerCollab().OfferCalibration(image, wizard.m_scope, wizard.m_override ? TRUE : FALSE);
    } else if (result == CCalibrationWizard::kClear) {
        DeleteAllAnnotations(1);
    }
    return result;
}
