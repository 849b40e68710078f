#include "FrameAssembler.h"
