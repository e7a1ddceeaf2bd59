// Recording doubles of the drawing model's seams (the window, the attach engine, the importers, the
// view's undo feedback), and the set a test program connects before its first test. A fixture that
// looks at what was asked clears the records first; one that needs other answers connects its own
// double with platform::ScopedSeam for its lifetime.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "ModelSeamList.h"
#include "PlatformDoubles.h"

class RecordingWindow final : public DocumentWindow, public FrameMenus {
  public:
    int repaints = 0, barUpdates = 0, titleUpdates = 0, clipboardClears = 0, closeRequests = 0;
    int waitCursorDepth = 0, waitCursorCalls = 0;
    std::vector<std::string> windowTexts, recentFiles, undoMenuTexts;
    int toolBarResets = 0, attributeMenuResets = 0, menuCheckResets = 0, storedAttributeApplies = 0;
    std::vector<std::vector<std::string>> colorMenus;
    std::vector<bool> xyzMenus;

    void invalidateView() override { ++repaints; }
    void invalidateBars() override { ++barUpdates; }
    void updateFrameTitle() override { ++titleUpdates; }
    void setWindowText(const std::string& text) override { windowTexts.push_back(text); }
    void setWaitCursor(bool on) override {
        ++waitCursorCalls;
        waitCursorDepth += on ? 1 : -1;
    }
    std::vector<int> workProgress;
    void showWorkProgress(int percent) override { workProgress.push_back(percent); }
    void emptyClipboard() override { ++clipboardClears; }
    void closeMainFrame() override { ++closeRequests; }
    void addRecentFile(const std::string& path) override { recentFiles.push_back(path); }
    int parameterDialogs = 0;
    void runDrawingParametersDialog() override { ++parameterDialogs; }

    void setUndoMenuText(const std::string& text) override { undoMenuTexts.push_back(text); }
    void resetToolBars() override { ++toolBarResets; }
    void resetAttributeMenus() override { ++attributeMenuResets; }
    void resetMenuChecks() override { ++menuCheckResets; }
    void applyStoredAttributes() override { ++storedAttributeApplies; }
    void rebuildColorMenu(const std::vector<std::string>& names) override { colorMenus.push_back(names); }
    void setXyzMenusEnabled(bool enabled) override { xyzMenus.push_back(enabled); }

    void clear() { *this = RecordingWindow{}; }
};

// The attach engine of a program without the picture layer: counts the recomputes, maps nothing.
class RecordingAttachEngine final : public AttachTransformEngine {
  public:
    int recomputes = 0;
    void recompute() override { ++recomputes; }
    uint32_t projectiveCoefficients() override { return static_cast<uint32_t>(-1); }
    void mapThroughQuad(double*, double*) override {}
};

// Records the files given to it and answers `result`.
class RecordingImporter final : public FileImporter {
  public:
    std::vector<std::pair<std::string, FileKind>> imports;
    bool result = true;
    int cancels = 0;
    bool importByPath(const std::string& path, FileKind kind) override {
        imports.emplace_back(path, kind);
        return result;
    }
    bool prepareImportByPath(const std::string&, FileKind) override { return true; }
    void cancelImportByPath() override { ++cancels; }
};

class RecordingUndoFeedback final : public UndoFeedback {
  public:
    int cursorFeedbacks = 0, measuringChanges = 0;
    void drawCursorFeedback() override { ++cursorFeedbacks; }
    void measuringChainChanged() override { ++measuringChanges; }
};

struct ModelSeams {
    // Between tests that connect their own: message boxes answered with the first button, every
    // file dialog cancelled.
    platform::RecordingServices services;
    platform::QueuedFileDialogs fileDialogs;
    RecordingWindow window;
    RecordingAttachEngine attachEngine;
    RecordingImporter importer;
    RecordingUndoFeedback undoFeedback;
    void clear() {
        window.clear();
        attachEngine.recomputes = 0;
        importer.imports.clear();
        importer.result = true;
        undoFeedback = RecordingUndoFeedback{};
    }
    // Every double above as the targets of the model's seams (programs with the picture layer
    // put the real attach engine in place of the recording one).
    ModelSeamTargets targets() {
        ModelSeamTargets t;
        t.services = &services;
        t.fileDialogs = &fileDialogs;
        t.documentWindow = &window;
        t.frameMenus = &window;
        t.fileImporter = &importer;
        t.undoFeedback = &undoFeedback;
        t.attachTransformEngine = &attachEngine;
        return t;
    }
};
// The doubles every test program connects (ConnectTestSeams.cpp of its folder).
ModelSeams& modelSeams();

// Connects what the test program's folder needs; each folder's ConnectTestSeams file defines it and
// the test main calls it before the first test.
void connectTestSeams();
