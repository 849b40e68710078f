#include "SendQueue.h"
