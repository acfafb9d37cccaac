# Read by cpack as it packs (CPACK_PROJECT_CONFIG_FILE): the Debian package's
# dependencies come from dpkg-shlibdeps over its binaries, less the audio
# output module.
set(SHLIBDEPS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/tavik-shlibdeps CACHE FILEPATH "")
set(ENV{TAVIK_SHLIBDEPS_LEAVE_OUT} ${CPACK_TAVIK_AUDIO_MODULE})
