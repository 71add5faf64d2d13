#pragma once

#include "app/single_instance.h"

namespace deskling {

class MacHost;

// What this host answers a later launch that asks for its pairing: the code and QR it shows
// now. Nothing once the host is gone or before it has a code.
SingleInstance::PairingProvider pairingOf(MacHost& host);

}  // namespace deskling
