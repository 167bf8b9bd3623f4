#pragma once

// The editor's line and indent records use the document model's gap buffer.
#include "app/document/GapBuffer.h"
