# Install-time step: puts SEED_SOURCE into the program folder's data/ as SEED_NAME unless a file of
# that name is already there, so reinstalling never overwrites what the program has since written.
# SEED_PRIVATE set: the file holds a key and is its owner's alone (0600), as the program writes it.
set(_target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/data/${SEED_NAME}")
if(EXISTS "${_target}")
  message(STATUS "Kept: ${_target}")
else()
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/data")
  file(COPY_FILE "${SEED_SOURCE}" "${_target}")
  if(SEED_PRIVATE)
    file(CHMOD "${_target}" PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  message(STATUS "Installing: ${_target}")
endif()
