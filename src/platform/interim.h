// Calls into parts of the platform that are not built yet; each is defined
// in interim.cpp until its owner lands (the owner's header then declares it
// and these declarations go).
#pragma once
