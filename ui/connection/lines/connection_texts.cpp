/*
 * Runs the registration macro once for the connection_texts name.
 */
#include "ui/connection/lines/connection_texts.hpp"

KELVRA_REGISTER_TEXTS(connection_texts)
