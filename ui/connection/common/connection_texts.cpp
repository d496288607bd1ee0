/*
 * Registers the connection_texts set, under the name its header declares.
 */
#include "ui/connection/common/connection_texts.hpp"

KELVRA_REGISTER_TEXTS(connection_texts)
