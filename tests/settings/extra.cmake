# The stored case of the default PDF passwords: the settings store's Qt test
# runs once more inside a session bus of its own, with a gnome-keyring daemon
# holding an unlocked keyring in the test's private home.
find_program(FOLVANE_DBUS_RUN_SESSION dbus-run-session REQUIRED)
find_program(FOLVANE_GNOME_KEYRING_DAEMON gnome-keyring-daemon REQUIRED)

add_test(NAME settings_tst_settingsstore_keyring
  COMMAND "${FOLVANE_DBUS_RUN_SESSION}" -- sh -c
    "mkdir -p -m 700 \"$XDG_RUNTIME_DIR\" && printf %s pw | \"$0\" --unlock --components=secrets >/dev/null && exec \"$1\" passwordsAreKeptInTheSecretService everyKeySurvivesARestart"
    "${FOLVANE_GNOME_KEYRING_DAEMON}" "$<TARGET_FILE:settings_tst_settingsstore>")
folvane_isolate_test(settings_tst_settingsstore_keyring)
set_property(TEST settings_tst_settingsstore_keyring APPEND PROPERTY ENVIRONMENT "FOLVANE_TEST_KEYRING=1")

# The keyring in each of its states, one session each (keyring-session.sh).
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(settings_tst_keyring PRIVATE Qt6::DBus)
foreach(keyringstate paused locked nocollection absent)
  set(name settings_tst_keyring_${keyringstate})
  add_test(NAME ${name}
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/settings/keyring-session.sh" ${keyringstate}
      "${FOLVANE_DBUS_RUN_SESSION}" "${FOLVANE_GNOME_KEYRING_DAEMON}" "$<TARGET_FILE:settings_tst_keyring>")
  folvane_isolate_test(${name})
endforeach()
