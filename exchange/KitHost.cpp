#include "KitHost.h"

std::unique_ptr<kit::Database> kitDatabase;

MyServices::MyServices() {
    moveBar = [this](int percent) {
        if (view_ && view_->exists()) view_->setPosition(percent);
    };
}

kit::ProgressMeter* MyServices::newProgressMeter() {
    if (view_) view_->create();
    return this;
}

void MyServices::releaseProgressMeter(kit::ProgressMeter*) {
    if (view_ && view_->exists()) view_->destroy();
}

void MyServices::ShowProgressBar() {
    if (view_ && view_->exists()) view_->show();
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
