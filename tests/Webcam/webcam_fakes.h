// Stand-ins for the webcam link and windows that the camera object drives, recording what they
// were asked.
#pragma once

#include "Webcam/WebCam.h"

#include <functional>
#include <memory>
#include <vector>

namespace webcam_test {

struct FakeLink : CWebcamLinkPort {
    TWebCamCallbacks* registered = nullptr;
    BOOL streaming = TRUE;
    std::vector<BYTE> sent;
    int sends = 0;
    int stops = 0;
    void RegisterWebCam(TWebCamCallbacks* callbacks) override { registered = callbacks; }
    BOOL IsStreaming() override { return streaming; }
    int Send(const BYTE* data, int length) override
    {
        sent.insert(sent.end(), data, data + length);
        ++sends;
        return length;
    }
    void StopLink() override { ++stops; }
};

// What the fake viewer window shows and how it is set.
struct ViewerState {
    BOOL visible = TRUE;
    BOOL fullSize = FALSE;
    int quality = 50;
    bool destroyed = false;
    struct Shown {
        DWORD size;
        BOOL received;
    };
    std::vector<Shown> shown;
    // Called at each received frame shown (the real window paints the received image then).
    std::function<void(CWebCam*)> onReceived;
};

struct FakeViewer : CWebcamViewerPort {
    FakeViewer(CWebCam* cam, std::shared_ptr<ViewerState> s) : webcam(cam), state(std::move(s)) {}
    ~FakeViewer() override { state->destroyed = true; }
    BOOL IsWindowVisible() override { return state->visible; }
    BOOL IsFullSize() override { return state->fullSize; }
    int GetQuality() override { return state->quality; }
    void ShowFrame(DWORD size, BOOL received) override
    {
        state->shown.push_back({size, received});
        if (received && state->onReceived)
            state->onReceived(webcam);
    }
    CWebCam* webcam;
    std::shared_ptr<ViewerState> state;
};

struct FakeWindows : CWebcamWindowsPort {
    std::shared_ptr<ViewerState> viewer = std::make_shared<ViewerState>();
    HWND previewParent = nullptr;  // the viewer window builds the graph with this preview window
    int viewersMade = 0;
    BOOL shareExists = FALSE;
    BOOL shareVisible = FALSE;
    int shareQuality = 50;
    int shareUpdates = 0;

    std::unique_ptr<CWebcamViewerPort> CreateViewer(CWebCam* cam, BOOL isSender, HRESULT* graph) override
    {
        ++viewersMade;
        *graph = S_OK;
        if (isSender) {
            cam->SetPreviewWindow(previewParent);
            *graph = cam->BuildCaptureGraph(nullptr);
        }
        return std::make_unique<FakeViewer>(cam, viewer);
    }
    BOOL ShareWindowExists() override { return shareExists; }
    BOOL IsShareWindowVisible() override { return shareVisible; }
    int GetShareQuality() override { return shareQuality; }
    void UpdateSharedWebcamView() override { ++shareUpdates; }
    HWND GetMainWindow() override { return nullptr; }
};

}  // namespace webcam_test
