/*
 * Ties the kit to the program: a single services object, built on first use, is also the progress
 * meter and moves a bar reached through a seam. Start-up hands that object to the kit, and
 * shut-down drops the database before stopping it.
 */
#include "KitHost.h"

std::unique_ptr<kit::Database> kitDatabase;

platform::Seam<ProgressBarView>& kitProgressBar() {
    static platform::Seam<ProgressBarView> seam;
    return seam;
}

MyServices::MyServices() {
    moveBar = [](int percent) {
        if (kitProgressBar()->exists()) kitProgressBar()->setPosition(percent);
    };
}

kit::ProgressMeter* MyServices::newProgressMeter() {
    kitProgressBar()->create();
    // The object is its own meter, so releasing it only removes the bar.
    return this;
}

void MyServices::releaseProgressMeter(kit::ProgressMeter*) {
    if (kitProgressBar()->exists()) kitProgressBar()->destroy();
}

void MyServices::ShowProgressBar() {
    if (kitProgressBar()->exists()) kitProgressBar()->show();
}

MyServices& myServices() {
    static MyServices services;
    return services;
}

void initDwgKit() {
    kit::odInitialize(&myServices());
    kit::odrxInitStaticModuleMap({{"ModelerGeometry"},
                                  {"WinBitmap.txv"},
                                  {"RasterProcessor"},
                                  {"RecomputeDimBlock"},
                                  {"ExFieldEvaluator"}});
}

void uninitDwgKit() {
    kitDatabase.reset();
    kit::odUninitialize();
}
