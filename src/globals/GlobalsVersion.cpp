#include "globals/GlobalsVersion.h"
