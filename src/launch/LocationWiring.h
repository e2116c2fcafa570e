#pragma once
// Hands GPSData the device layer's location service and the host object that runs its updates.
void WireLocation();
