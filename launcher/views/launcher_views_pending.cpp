// launcher/views/launcher_views_pending.cpp
//
// The stand-ins of launcher_views_pending.h. Panels and pages draw nothing; services answer that
// there is nothing there.
#include "launcher/views/launcher_views_pending.h"

#include "launcher/launcher_model.h"



