#include "ui/preferences/QDOSXPreferencesSetTab.h"
