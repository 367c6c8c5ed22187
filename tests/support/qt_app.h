#pragma once

class QCoreApplication;

// GoogleTest programs have no Qt application; sockets and processes want one. Creates it once
// (on the calling thread, which must be the main thread) and gives it back.
QCoreApplication* ensure_core_application();
