# The Python interpreter the module is made for, installed with and tested
# with: Debian's own /usr/bin/python3, the one Debian's python3-* packages
# serve, which need not be the first python3 on the PATH (UMX_PYTHON names
# another).  Sets UMX_PYTHON ("" when there is none) and
# UMX_PYTHON_VERSION (3.11 ...).
if(EXISTS /usr/bin/python3)
  set(umx_python_default /usr/bin/python3)
else()
  find_program(umx_python_default python3)
endif()
set(UMX_PYTHON "${umx_python_default}" CACHE FILEPATH
    "The Python interpreter the module is installed for and tested with")
set(UMX_PYTHON_VERSION "")
if(UMX_PYTHON AND EXISTS "${UMX_PYTHON}")
  execute_process(
    COMMAND "${UMX_PYTHON}" -c "import sys; print('%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE UMX_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE umx_python_status)
  if(NOT umx_python_status EQUAL 0)
    message(FATAL_ERROR "${UMX_PYTHON} does not run: set UMX_PYTHON to a Python 3")
  endif()
else()
  message(STATUS "No python3 found: the Python module is neither built nor installed")
  set(UMX_PYTHON "")
endif()
