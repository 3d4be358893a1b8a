# The Debian package, made by CPack from the same build and install rules as everything else
# (scripts/package): its dependencies are the run-time libraries that dpkg-shlibdeps finds in
# the binaries, so no development package or compiler is pulled in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vela-divud)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VELA Divud developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split songs into stems and practise with them")
# Debian wraps the long description at 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "VELA Divud splits a recorded song into its parts (vocals, drums,
bass, piano, guitar, finer sub-stems such as lead and background vocals or
kick, snare, toms and cymbals, and the rest) with open-source separation
models that run on the computer itself. The stems play in a practice mixer
with volume, mute, solo, loop, speed and pitch, and can be exported as a mix,
as separate files or as a stem file for DJ software. A command line
separates whole catalogues, also shared between machines.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VELA Divud developers <maintainers@vela-divud.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's torch finds its BLAS through the libblas.so.3 alternative; OpenBLAS's threaded build
# takes that alternative on install (its priority is above the reference BLAS), which makes the
# separator several times faster than the reference implementation would.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libopenblas0-pthread")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
