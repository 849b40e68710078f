#include "FrameFormat.h"
