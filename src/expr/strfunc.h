// String functions inside conditions.
#pragma once
