/*
 * Keeps the one shared seam for the element dialogs, built on first use.
 */
#include "EditDialogs.h"

platform::Seam<ElementDialogs>& elementDialogs() {
    static platform::Seam<ElementDialogs> seam;
    return seam;
}
