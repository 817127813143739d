// Registers every datatype that exists at start-up (datatypes/registry.cpp).
#pragma once

namespace zuv::datatype {

// Each datatype's registration, parents before children, in the order of the one list of
// datatypes; event! registers later, with the GUI.
void register_all();

}  // namespace zuv::datatype
