#include "mp3_reader.h"
