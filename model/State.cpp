/*
 * Holds the single instance of each state object, starting from State.h's member initialisers.
 */
#include "State.h"

DrawingState drawing;
ViewState viewState;
InteractionState interaction;
AttachState attachState;
