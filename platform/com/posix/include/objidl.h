// The COM object interfaces the system uses: IUnknown and IClassFactory.
#pragma once

#include <unknwn.h>
