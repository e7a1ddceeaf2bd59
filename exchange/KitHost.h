// The program's side of the exchange kit: the one services object the kit calls back, the
// progress bar it drives while a file is read or written, the kit's start-up and shut-down,
// and the program-wide database of the last exchange.
#pragma once
#include <memory>

#include "KitDatabase.h"
#include "KitServices.h"
#include "Seam.h"

// The bar the kit's progress moves (in the program: a progress bar laid over the coordinate
// readout of the bottom bar, range 0..100). The start-up connects it.
class ProgressBarView {
  public:
    virtual ~ProgressBarView() = default;
    virtual void create() = 0; // shown at once, at position 0
    virtual void setPosition(int percent) = 0;
    virtual void destroy() = 0; // the readout shows again
    virtual bool exists() const = 0;
    virtual void show() = 0;
};

platform::Seam<ProgressBarView>& kitProgressBar();

class MyServices : public kit::HostServices, public kit::SteppedProgressMeter {
  public:
    MyServices();

    kit::ProgressMeter* newProgressMeter() override;
    void releaseProgressMeter(kit::ProgressMeter* meter) override;
    // Shows the bar again when it still exists (after a failed import).
    void ShowProgressBar();
};

// The one services object of the run.
MyServices& myServices();

// The database of the current import or export; empty while no file is being exchanged.
extern std::unique_ptr<kit::Database> kitDatabase;

// Once at start-up, before any document: starts the kit with the services and records the
// program's statically linked modules.
void initDwgKit();
// On each path that closes the program: releases the database and stops the kit.
void uninitDwgKit();
