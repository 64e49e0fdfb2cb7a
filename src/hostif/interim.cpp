// Interim definitions of the host-interface folder for callers whose
// owners have not landed yet (none at present).
