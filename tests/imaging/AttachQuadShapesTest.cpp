#include <gtest/gtest.h>

#include <cmath>

#include "AttachEngine.h"
#include "AttachPoints.h"
#include "State.h"
#include "TestSupport.h"

namespace {

struct Quad {
    point2 p[4];
};

point2 crossing(const Quad& q) {
    point2 c;
    intersectLines(q.p[0].x, q.p[0].y, q.p[2].x, q.p[2].y, q.p[1].x, q.p[1].y, q.p[3].x, q.p[3].y, c.x, c.y);
    return c;
}

Quad turned(const Quad& q, double deg, point2 about) {
    Quad r;
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 4; ++i) {
        const double dx = q.p[i].x - about.x, dy = q.p[i].y - about.y;
        r.p[i] = {about.x + c * dx - s * dy, about.y + s * dx + c * dy};
    }
    return r;
}

class QuadModel : public FreshDrawing {};

// The quadrilateral model on its stored tables (mode 2), linear and piecewise, for squares, both kinds
// of trapezoid, a parallelogram and a general quadrilateral, each turned so that parallel sides are
// not axis-aligned: the corners must land on the destination corners, and with the piecewise map the
// diagonals' crossing on the destination's crossing. Mirrored offsets along a turned parallel side or
// a centre measured from the wrong side move these points by hundreds of units.
TEST_F(QuadModel, CornersAndCrossingLandOnTheirDestinationsForEveryShapeAndTurn) {
    const Quad shapes[] = {
        {{{1000, 2000}, {1000, 1000}, {2000, 1000}, {2000, 2000}}}, // square
        {{{1000, 2000}, {1200, 1000}, {1800, 1000}, {2000, 2000}}}, // trapezoid, sides 1-4 and 2-3 parallel
        {{{1000, 2000}, {1000, 1000}, {2000, 1300}, {2000, 1800}}}, // trapezoid, sides 1-2 and 3-4 parallel
        {{{1000, 2000}, {1100, 1000}, {2100, 1200}, {1900, 2100}}}, // general
        {{{1000, 2000}, {1300, 1000}, {2300, 1000}, {2000, 2000}}}, // parallelogram
    };
    int failures = 0;
    for (int so = 0; so < 5; ++so)
        for (int sd = 0; sd < 5; ++sd)
            for (double ao : {0.0, 17.0, -40.0})
                for (double ad : {0.0, 30.0, -75.0, 160.0})
                    for (int persp : {0, 1}) {
                        const Quad o = turned(shapes[so], ao, {1500, 1500});
                        const Quad d = turned(shapes[sd], ad, {1400, 1600});
                        for (int i = 0; i < 4; ++i) {
                            storeOriginAttachPoint(static_cast<int16_t>(i + 1), &o.p[i].x, &o.p[i].y);
                            CAttaccoDinamicoDlg().SetDestinationPoint(static_cast<int16_t>(i + 1), &d.p[i].x,
                                                                      &d.p[i].y);
                        }
                        attachState.attachMode = 1;
                        attachState.perspectiveTransform = 0;
                        CAttaccoDinamicoDlg().ComputeAttachTransform();
                        attachState.attachMode = 2;
                        attachState.perspectiveTransform = persp;
                        for (int i = 0; i < 5; ++i) {
                            point2 p = i < 4 ? o.p[i] : crossing(o);
                            const point2 want = i < 4 ? d.p[i] : crossing(d);
                            CAttaccoDinamicoDlg().TransformPoint(&p.x, &p.y);
                            if (i == 4 && !persp) continue; // the linear model need not keep the crossing
                            if (std::hypot(p.x - want.x, p.y - want.y) > 1e-3 && failures++ < 30)
                                ADD_FAILURE() << "shape " << so << "->" << sd << " turn " << ao << "->" << ad
                                              << " persp " << persp << " point " << i << " got " << p.x << ","
                                              << p.y << " want " << want.x << "," << want.y;
                        }
                    }
    attachState.perspectiveTransform = 0;
}

} // namespace
