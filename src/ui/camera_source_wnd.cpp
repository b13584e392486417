/*
 * Edits a camera source's settings. InitControls reads the XML item into fields, LoadValues fills
 * the controls from them and from what App reports about cameras and resolutions, and SaveValues
 * writes the result back. LoadValues ends the dialog through Stop when no camera or no resolution
 * is found. The resolutions list ties the steps together: it has the same order as the rows of the
 * resolution box, so a chosen row can be turned back into numbers. Saving without a camera is
 * caught in OnClick, before the base class handles the click.
 */
#include "ui/camera_source_wnd.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "base/xconfig.h"
#include "core/zundra.h"
#include "ui/controls.h"
#include "ui/message_box.h"
#include "ui/source_dialog_rules.h"
#include "ui/source_dialog_util.h"

using namespace source_dialog;

// Without an item the fields keep their initial values. Settings that have no control here, such
// as the chroma key ones, are read too, so that SaveValues can write them back unchanged.
void CCameraSourceWnd::InitControls() {
    if (!element)
        return;
    XElement* data = DataOf(element);
    if (data->HasItem("device"))
        device = data->GetString("device");
    flipImage = data->GetInt("flipImage", 0);
    flipImageHorizontal = data->GetInt("flipImageHorizontal", 0);
    flipOldImage = data->GetInt("flipoldImage", 0);
    opacity = data->GetInt("opacity", 100);
    resolutionWidth = data->GetInt("resolutionWidth", 0);
    resolutionHeight = data->GetInt("resolutionHeight", 0);
    frameInterval = data->GetInt("frameInterval", 666666);
    customResolution = data->GetInt("customResolution", 1);
    usePreferredType = data->GetInt("usePreferredType", 0);
    useChromaKey = data->GetInt("useChromaKey", 0);
    keyColor = data->GetInt("keyColor", -1);
    keySimilarity = data->GetInt("keySimilarity", 0);
    keyBlend = data->GetInt("keyBlend", 80);
    keySpillReduction = data->GetInt("keySpillReduction", 50);
    x = element->GetInt("x", 0);
    y = element->GetInt("y", 0);
}

// Ends the dialog after an error. Close does not leave the calling function, so LoadValues returns
// right after each call; going on would reach front() on an empty list.
void CCameraSourceWnd::Stop(const QString& message) {
    bStopped = true;
    ::ShowMessageBox(this, message, QStringLiteral("错误"), 0);
    Close(0);
}

void CCameraSourceWnd::LoadValues() {
    auto* devices = FindControl<QComboBox>(QStringLiteral("devicecombox"));
    if (devices) {
        // Keeps the box from sending change signals while it is emptied, filled and set to its
        // first row; signals resume at the end of the block.
        const QSignalBlocker quiet(devices);
        devices->clear();
        if (!device.empty()) {
            // A source keeps its camera; another camera is another source.
            devices->addItem(Q(device));
            devices->setItemData(0, QSize(800, 24), Qt::SizeHintRole);
            devices->setEnabled(false);
        } else {
            StringList names;
            // A missing App is treated like a machine without cameras.
            if (!App || App->GetVideoDevices(names) == 0) {
                Stop(QStringLiteral("错误ID = 10035!当前机器没有摄像头设备!不可以执行这项操作"));
                return;
            }
            for (const std::string& name : names) {
                devices->addItem(Q(name));
                devices->setItemData(devices->count() - 1, QSize(800, 23), Qt::SizeHintRole);
            }
            // A new source starts with the first camera. This matches row 0 selected below and
            // gives the resolution query further down a device to ask for.
            device = names.front();
        }
        devices->setCurrentIndex(0);
    }
    SetSelected(FindControl(QStringLiteral("Verticalopt")), flipImage != 0);
    SetSelected(FindControl(QStringLiteral("Horizontalopt")), flipImageHorizontal != 0);
    SetSelected(FindControl(QStringLiteral("OldRenderopt")), flipOldImage != 0);

    // The device is still empty here only when it was not stored and the skin has no device box;
    // the resolutions are then left alone.
    if (!device.empty()) {
        List<VideoResolution> list;
        if (!App || App->GetResolutionList(device, list) == 0) {
            Stop(QStringLiteral("错误ID = 10036!当前机器没有此设备!无法执行这项操作"));
            return;
        }
        // Emptied before refilling so that a second load does not append to old entries and shift
        // them against the rows.
        resolutions.clear();
        if (auto* combo = FindControl<QComboBox>(QStringLiteral("resolutioncombox"))) {
            const QSignalBlocker quiet(combo);
            combo->clear();
            for (const VideoResolution& r : list) {
                combo->addItem(QStringLiteral("%1 x %2 YUV").arg(r.width).arg(r.height));
                combo->setItemData(combo->count() - 1, QSize(800, 20), Qt::SizeHintRole);
            }
            combo->setCurrentIndex(0);
        }
        // Filled even when the skin has no resolution box, because the first entry is needed just
        // below.
        for (const VideoResolution& r : list)
            resolutions.emplace_back(r.width, r.height);
        // The first entry is the starting choice, in step with row 0 of the box. SaveValues
        // replaces it if the host picks another row.
        resolutionWidth = resolutions.front().first;
        resolutionHeight = resolutions.front().second;
    }
    if (auto* fps = FindControl<QComboBox>(QStringLiteral("fpscombox"))) {
        const QSignalBlocker quiet(fps);
        fps->clear();
        // A nonzero interval becomes the box's only row. For 0 there is no row and the text goes
        // into the edit field. SaveValues reads the current text, so both cases reach it the same
        // way.
        if (frameInterval != 0)
            fps->addItem(dialog_rules::FrameRateText(frameInterval));
        else
            fps->setEditText(dialog_rules::FrameRateText(0));
        if (fps->count() > 0)
            fps->setCurrentIndex(0);
    }
    SetText(FindControl(QStringLiteral("AlpValueedit")), QString::number(opacity));
}

void CCameraSourceWnd::OnClick(TNotifyUI& msg) {
    auto* devices = FindControl<QComboBox>(QStringLiteral("devicecombox"));
    // Only the save button is held back; other clicks go on to the base class even without a
    // camera.
    if (Is(msg.pSender, "savebtn") && (!devices || devices->currentText().isEmpty())) {
        // Nothing is written for a source without a camera.
        ::ShowMessageBox(this, QStringLiteral("错误ID = 10037!配置异常"), QStringLiteral("错误"),
                         0);
        Close(0);
        return;
    }
    CPopupSourceWnd::OnClick(msg);
}

void CCameraSourceWnd::SaveValues() {
    auto* devices = FindControl<QComboBox>(QStringLiteral("devicecombox"));
    // Checked here as well, so that a call which does not come through OnClick cannot write a
    // source without a camera either.
    if (!element || !devices || devices->currentText().isEmpty())
        return;
    device = Ansi(devices->currentText());
    flipImage = IsSelected(FindControl(QStringLiteral("Verticalopt"))) ? 1 : 0;
    flipImageHorizontal = IsSelected(FindControl(QStringLiteral("Horizontalopt"))) ? 1 : 0;
    flipOldImage = IsSelected(FindControl(QStringLiteral("OldRenderopt"))) ? 1 : 0;
    if (auto* combo = FindControl<QComboBox>(QStringLiteral("resolutioncombox"))) {
        const int chosen = combo->currentIndex();
        // currentIndex is -1 when no row is selected; width and height then keep their values from
        // loading. With 640 x 480 and 1280 x 720 listed, row 1 gives 1280 and 720.
        if (chosen >= 0 && size_t(chosen) < resolutions.size()) {
            resolutionWidth = resolutions[size_t(chosen)].first;
            resolutionHeight = resolutions[size_t(chosen)].second;
            // Any row but the first marks the resolution as custom. Choosing the first leaves the
            // flag as it was loaded and does not clear it.
            if (chosen != 0)
                customResolution = 1;
        }
    }
    auto* fps = FindControl<QComboBox>(QStringLiteral("fpscombox"));
    // Without the box an empty text is converted, so the interval then comes from the rule for
    // empty input and not from the loaded value.
    frameInterval = dialog_rules::FrameIntervalFromText(fps ? fps->currentText() : QString());
    // The typed opacity passes through the camera's own rule, separate from the one for images.
    opacity = dialog_rules::CameraOpacity(EditInt(FindControl(QStringLiteral("AlpValueedit"))));

    XElement* data = DataOf(element);
    if (!device.empty())
        data->SetString("device", device);
    // The integer settings in one table, so that a new one needs only a row here besides its field
    // and its read in InitControls.
    const std::pair<const char*, int> values[] = {{"flipImage", flipImage},
                                                  {"flipImageHorizontal", flipImageHorizontal},
                                                  {"flipOldImage", flipOldImage},
                                                  {"opacity", opacity},
                                                  {"resolutionWidth", resolutionWidth},
                                                  {"resolutionHeight", resolutionHeight},
                                                  {"frameInterval", frameInterval},
                                                  {"customResolution", customResolution},
                                                  {"usePreferredType", usePreferredType},
                                                  {"useChromaKey", useChromaKey},
                                                  {"keyColor", keyColor},
                                                  {"keySimilarity", keySimilarity},
                                                  {"keyBlend", keyBlend},
                                                  {"keySpillReduction", keySpillReduction}};
    for (const auto& [key, value] : values)
        data->SetInt(key, value);
    // x is 0 when it was stored as 0 or was absent, so this makes sure the item has the key. A
    // nonzero position is already in the item and is not rewritten; y works alike.
    if (x == 0)
        element->SetInt("x", 0);
    if (y == 0)
        element->SetInt("y", 0);
    // The item's size follows the camera's resolution, so a size set on the item earlier is
    // replaced on each save.
    element->SetInt("cx", resolutionWidth);
    element->SetInt("cy", resolutionHeight);
}
