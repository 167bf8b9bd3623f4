#pragma once

// Installs the cloud views in the organiser: the "Vazovod Projects" tab's
// list and the quick start's "Create a Vazovod project..." (which opens the
// project it made).

namespace cloudviews {
void registerCloudViews();
}
