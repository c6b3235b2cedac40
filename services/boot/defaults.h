// Steps of restore_defaults that depend on the board, exposed so that they
// can be exercised for boards the simulation cannot present.
#pragma once

// Radios whose factory keys a board keeps: 2 on the boards 43797 and 46106
// whatever is detected, else the radios found (getdevicecount).
int restore_radio_count(int brand);
// Writes the switch ports' factory VLAN lists (port0vlans to port5vlans):
// the two-VLAN layout when vlan0ports and vlan1ports exist without
// vlan2ports, else the WAN-on-port-0 layout.
void restore_port_defaults();
