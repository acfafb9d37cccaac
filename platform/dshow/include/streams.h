// Our DirectShow base classes: everything a filter module includes to derive
// its filter and pins from them. The same on every target: on Windows the
// SDK supplies the interface headers, on POSIX our stand-ins do.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <evcode.h>
#include <mmreg.h>
#include <qnetwork.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <widetext.h>

#include "strmbase/com_object.h"
#include "strmbase/sync.h"
#include "strmbase/worker_thread.h"
#include "strmbase/media_type.h"
#include "strmbase/allocator.h"
#include "strmbase/filter_setup.h"
#include "strmbase/base_filter.h"
#include "strmbase/base_pin.h"
#include "strmbase/source.h"
#include "strmbase/source_seeking.h"
#include "strmbase/class_factory.h"
