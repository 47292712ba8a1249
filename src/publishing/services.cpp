/*
 * Holds one shared instance of each service struct, built on first call.
 */
#include "publishing/services.h"

MainWindowServices& MainWindowService() {
  static MainWindowServices services;
  return services;
}

EditorServices& EditorService() {
  static EditorServices services;
  return services;
}

OptionsServices& OptionsService() {
  static OptionsServices services;
  return services;
}
