#include "ReceivePath.h"
