#include "PacketDecoder.h"
